#pragma once
// The displayed set's clock and the tracker. The displayed clock runs with
// the frames a little behind the server's, sped up, slowed or stopped by the
// lag and by how long the server's time steps have been missing. The
// tracker keeps a short history of each authoritative copy's motion and
// steers the displayed copy along it; for an agent the client moves itself
// the roles swap: the displayed copy leads, and the server's changes are
// only tested against its record.
#include "Base/rtl/Array.h"
#include "Engine/Services/AgentPos.h"

class AgAgent;
struct MsgConn;

constexpr u32 AG_TRACK_BLOCK_NODES = 256;
constexpr u32 AG_TRACK_RECORDS_CHUNK = 9;
constexpr u32 AG_TRACK_STALL_MS = 1250;    // no time step for this long: the clock slows
constexpr u32 AG_TRACK_STOP_MS = 3250;     // and stops here
constexpr float AG_TRACK_FOLLOW = 25.0f;   // path units a displayed copy may stray

struct AgTrackNode {
    u32 time;
    AgTrackNode* next;  // older
    AgentPos pos;
    float velocity[2];
    float speed;
    float speedFraction;
    u32 mode;
};

struct AgTrackBlock {
    u32 count;
    AgTrackNode nodes[AG_TRACK_BLOCK_NODES];
};

struct AgTrackRecord {
    u32 controlled;  // the client drives the displayed copy
    AgTrackNode* head;
    AgentPos endPos;  // where the recorded motion leads
    u32 endTime;
};

struct AgTrack {
    u32 liveCount;
    u32 carry;  // of the clock scaling, in 32nds of a millisecond
    TArray<AgTrackBlock*> blocks;  // newest first
    AgentId controlledId;
    u32 lastSinceStep;
    MsgConn* connection;
    TArray<AgTrackRecord> records;  // by id
};

// The frame step: scales `ms` (not negative as a signed value), steers the
// displayed copies, and runs the displayed clock on by the scaled time.
void AgWorldStepDisplay(u32 ms);
// Messages 11 and 12 go out on it; null while there is none.
void AgSetConnection(MsgConn* connection);
void AgTrackCreated(AgentId id);
void AgTrackDestroyed(AgentId id);
void AgTrackTakeControl(AgentId id);
// Nothing for an id the tracker does not know.
void AgTrackEndControl(AgentId id);
u32 AgTrackIsControlled(AgentId id);
void AgTrackMotionChanged(AgAgent* agent);
// Every displayed copy back under the server's motion.
void AgResyncDisplayed();
// The blocks and records; the world's destruction.
void AgTrackFree(AgTrack* track);
